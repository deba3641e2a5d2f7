// Reports the thread sanitizer makes inside Qt and GLib, which are not built with it: their own
// locks are invisible to it (QThread::wait orders itself through a futex it cannot see), so it
// sees races in their thread and wake-up internals. Linked into every test program.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif
