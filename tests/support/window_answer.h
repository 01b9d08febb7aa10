#pragma once
// How long the window's thread may take to answer while a job waits on the
// board. 50 ms is the promise; a sanitizer's build runs every instruction
// several times slower (the thread sanitizer five to fifteen times), so there
// the limit grows with it, yet stays below the 500 ms a silent reply waits:
// a window held by the board's wait still fails.

namespace vorn::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr int windowAnswerMs = 400;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int windowAnswerMs = 150;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int windowAnswerMs = 400;
#elif __has_feature(address_sanitizer)
inline constexpr int windowAnswerMs = 150;
#else
inline constexpr int windowAnswerMs = 50;
#endif
#else
inline constexpr int windowAnswerMs = 50;
#endif

}  // namespace vorn::test
