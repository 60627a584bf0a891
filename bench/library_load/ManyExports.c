/* A reader library as large driver bundles are: the CT-API functions among 100,000 other exported
   functions (palvorin_bench_export_00000 ... palvorin_bench_export_99999), each of them empty. */
#define PALVORIN_F(n) void palvorin_bench_export_##n(void) {}
/* Each level pastes one more digit onto the prefix and hands ten longer prefixes to the level
   below, so D0 yields 10 functions, D1 100, D2 1,000 and D3 10,000. */
#define PALVORIN_D0(p) PALVORIN_F(p##0) PALVORIN_F(p##1) PALVORIN_F(p##2) PALVORIN_F(p##3) PALVORIN_F(p##4) \
    PALVORIN_F(p##5) PALVORIN_F(p##6) PALVORIN_F(p##7) PALVORIN_F(p##8) PALVORIN_F(p##9)
#define PALVORIN_D1(p) PALVORIN_D0(p##0) PALVORIN_D0(p##1) PALVORIN_D0(p##2) PALVORIN_D0(p##3) PALVORIN_D0(p##4) \
    PALVORIN_D0(p##5) PALVORIN_D0(p##6) PALVORIN_D0(p##7) PALVORIN_D0(p##8) PALVORIN_D0(p##9)
#define PALVORIN_D2(p) PALVORIN_D1(p##0) PALVORIN_D1(p##1) PALVORIN_D1(p##2) PALVORIN_D1(p##3) PALVORIN_D1(p##4) \
    PALVORIN_D1(p##5) PALVORIN_D1(p##6) PALVORIN_D1(p##7) PALVORIN_D1(p##8) PALVORIN_D1(p##9)
#define PALVORIN_D3(p) PALVORIN_D2(p##0) PALVORIN_D2(p##1) PALVORIN_D2(p##2) PALVORIN_D2(p##3) PALVORIN_D2(p##4) \
    PALVORIN_D2(p##5) PALVORIN_D2(p##6) PALVORIN_D2(p##7) PALVORIN_D2(p##8) PALVORIN_D2(p##9)

/* The argument is the leading digit: 0 grows through 00, 000 and 0000 to 00000, and this line
   defines 00000 to 09999. Pasting keeps leading zeros, so the ten distinct digits give 100,000
   names without a duplicate definition. */
PALVORIN_D3(0)
PALVORIN_D3(1)
PALVORIN_D3(2)
PALVORIN_D3(3)
PALVORIN_D3(4)
PALVORIN_D3(5)
PALVORIN_D3(6)
PALVORIN_D3(7)
PALVORIN_D3(8)
PALVORIN_D3(9)

signed char CT_init(unsigned short ctn, unsigned short pn)
{
    (void)ctn;
    (void)pn;
    /* Nonzero is failure in CT-API, so no terminal is ever opened here. */
    return -1;
}

/* Leaves lenr and response unwritten; the caller's values stay in them. */
signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                    const unsigned char* command, unsigned short* lenr, unsigned char* response)
{
    (void)ctn, (void)dad, (void)sad, (void)lenc, (void)command, (void)lenr, (void)response;
    return -1;
}

signed char CT_close(unsigned short ctn)
{
    (void)ctn;
    /* Nothing is held between calls, so closing succeeds even after the failed CT_init. */
    return 0;
}
