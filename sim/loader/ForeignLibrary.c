/* A library that another user could have planted where a reader library's dependencies come
   from: the tests check that no byte of it is mapped (its constructor would run as the holder). */
int palvorin_foreign_answer(void)
{
    return 42;
}
