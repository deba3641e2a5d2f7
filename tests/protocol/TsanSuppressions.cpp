// Qt is not built with the thread sanitizer: QThread::wait() orders itself after the thread's end
// through a futex-based QMutex the sanitizer cannot see, so destroying a QThread that ended just
// before wait() was called looks like a race with the thread's last wake-up.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n";
}
#endif
