/* A library that loads but has no install export. */
__attribute__((visibility("default"))) int something_else(void) {
  return 1;
}
