// A feature that looks its services up in the locator: refused. A mention of sl() in a comment is fine.
void probe() { auto& repository = sl().ref<Repository>(); }
/* sl() in a block comment
   is fine too: sl() */
void fine() { model.sl(); }
