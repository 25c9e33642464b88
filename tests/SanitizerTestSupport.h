// Which sanitizer this binary was built with: they reserve terabytes of
// address space, so an address-space limit cannot stand for memory there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZUR_SANITIZED 1
#endif
#endif
#ifndef ZUR_SANITIZED
#define ZUR_SANITIZED 0
#endif
