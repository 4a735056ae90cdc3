// Start-up reads the locator: fine.
void probe() { sl().ref<Repository>(); }
