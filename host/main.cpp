#include "host/engine_host_window.h"
#include "host/host_main.h"

int main(int argc, char** argv)
{
    return zorva::host::hostMain(argc, argv);
}
