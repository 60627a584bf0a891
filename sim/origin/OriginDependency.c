/* The dependency of the origin test libraries (OriginLibrary.c): found by the loader only
   through the search path the library that needs it names. */
int palvorin_origin_dependency(void)
{
    return 7;
}
