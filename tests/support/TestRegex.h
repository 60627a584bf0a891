// <regex> for tests. g++ 12 at -O2 with the sanitizers reports false "may be used
// uninitialized" warnings inside libstdc++'s regex automaton; they are silenced here only.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
