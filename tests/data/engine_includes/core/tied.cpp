// A file the include check must reject: each include below ties it to Linux.
#include <gtk/gtk.h>
#include <sys/epoll.h>
#ifndef __linux__
#include <malloc.h>
#endif
#if defined(__linux__)
#else
#include <linux/fs.h>
#endif
#if defined(__GLIBC__)
#include <libsecret/secret.h>
#endif
