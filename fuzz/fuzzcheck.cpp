/*
 * Prints the failed condition's text to standard error, then aborts.
 */
#include "fuzz/fuzzinput.h"

#include <cstdio>
#include <cstdlib>

void fuzzCheckFailed(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
