#pragma once
#include <QtTest>
#include <unistd.h>

// For a case about file modes (a read-only or unreadable file): root reads and writes
// through them, so such a case skips when the suite runs as root and runs again as the
// shop's unprivileged user, listed in tests/CMakeLists.txt with
// vandrel_add_shop_user_test(<program> <case>...). In that run a case that still finds
// itself root fails instead of skipping.
#define REQUIRE_FILE_MODES()                                                                   \
    do {                                                                                       \
        if (::geteuid() == 0) {                                                                \
            if (!qEnvironmentVariableIsEmpty("VANDREL_SHOP_USER"))                             \
                QFAIL("meant to run as the shop's user, yet runs as root");                    \
            QSKIP("root reads and writes through file modes: runs again as the shop's user"); \
        }                                                                                      \
    } while (false)
