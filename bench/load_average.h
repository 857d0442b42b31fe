// The one-minute load average from /proc/loadavg, or -1 when unknown; the
// benches print it beside their figures.
#pragma once

#include <cstdio>

inline double load_average() {
    double l = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}
