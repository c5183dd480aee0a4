#pragma once

// Time bounds in the tests are multiplied by this: the sanitizer build runs several
// times slower, and that run looks for faults, not speed.
#ifdef __SANITIZE_ADDRESS__
constexpr int Slack = 4;
#else
constexpr int Slack = 1;
#endif
