// Included by gamma.
