// Included twice (a diamond), by no loop.
#pragma once
