/* A minimal shared library the loader tests open, resolve and close. */
int palvorin_test_answer(void) { return 42; }
