// Included back by delta.
