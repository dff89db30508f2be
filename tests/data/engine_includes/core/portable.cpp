// A file the include check must accept: Linux-only headers in guarded branches only.
#include <cstdlib>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#endif
#ifndef __linux__
#include <unistd.h>
#else
#include <sys/epoll.h>
#endif
