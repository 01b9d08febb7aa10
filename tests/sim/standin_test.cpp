// The stand-in driver library, loaded as a program loads the vendor's: all 23
// entry points by name, a board behind them in real time.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/build_paths.h"

namespace {

using FT_HANDLE = void*;

// The library fills an array of these through FT_GetDeviceInfoList, so field order and sizes have
// to match what it writes.
struct Node {
    uint32_t flags, type, id, locId;
    char serial[16];
    char description[64];
    void* handle;
};

// This struct is passed as the void pointer to FT_SetEventNotification. The test waits on cond,
// under mutex, until signalled is set.
struct Event {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int signalled;
};

class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here. RTLD_LOCAL
        // keeps the library's symbols from serving later loads.
        m_lib = dlopen(vorn::buildpaths::builtLibrary("libvorn_d2xx_standin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << dlerror();
        // The VornSim_ functions steer the simulated board: restart it with a knob string, read
        // the last error, or unplug it.
        restart = sym<int (*)(const char*)>("VornSim_Restart");
        lastError = sym<const char* (*)()>("VornSim_LastErrorText");
        gone = sym<int (*)()>("VornSim_LastErrorWasDeviceGone");
        unplug = sym<int (*)(int)>("VornSim_Unplug");
        createList = sym<uint32_t (*)(uint32_t*)>("FT_CreateDeviceInfoList");
        getList = sym<uint32_t (*)(Node*, uint32_t*)>("FT_GetDeviceInfoList");
        openEx = sym<uint32_t (*)(void*, uint32_t, FT_HANDLE*)>("FT_OpenEx");
        closeH = sym<uint32_t (*)(FT_HANDLE)>("FT_Close");
        setBaud = sym<uint32_t (*)(FT_HANDLE, uint32_t)>("FT_SetBaudRate");
        setData =
            sym<uint32_t (*)(FT_HANDLE, uint8_t, uint8_t, uint8_t)>("FT_SetDataCharacteristics");
        setTimeouts = sym<uint32_t (*)(FT_HANDLE, uint32_t, uint32_t)>("FT_SetTimeouts");
        readH = sym<uint32_t (*)(FT_HANDLE, void*, uint32_t, uint32_t*)>("FT_Read");
        writeH = sym<uint32_t (*)(FT_HANDLE, void*, uint32_t, uint32_t*)>("FT_Write");
        queue = sym<uint32_t (*)(FT_HANDLE, uint32_t*)>("FT_GetQueueStatus");
        notify = sym<uint32_t (*)(FT_HANDLE, uint32_t, void*)>("FT_SetEventNotification");
        // These 12 are only checked for presence. With the 11 FT_ functions resolved above, they
        // make the 23 entry points.
        for (const char* name :
             {"FT_ResetDevice", "FT_CyclePort", "FT_SetLatencyTimer", "FT_SetFlowControl",
              "FT_GetDeviceInfo", "FT_GetStatus", "FT_Purge", "FT_GetModemStatus", "FT_SetDtr",
              "FT_ClrDtr", "FT_SetRts", "FT_ClrRts"})
            EXPECT_NE(dlsym(m_lib, name), nullptr) << name;
    }
    void TearDown() override {
        if (m_lib) dlclose(m_lib);
    }
    // A missing name records a failure that names it and returns null, so SetUp goes on to check
    // the rest.
    template <class F>
    F sym(const char* name) {
        void* p = dlsym(m_lib, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    // The serial is copied because openEx takes a non-const pointer. Every call in this file
    // reports success as 0.
    FT_HANDLE openConfigured(const char* serial) {
        FT_HANDLE h = nullptr;
        std::string s = serial;
        EXPECT_EQ(openEx(s.data(), 1, &h), 0u) << lastError();
        EXPECT_EQ(setBaud(h, 57600), 0u);
        EXPECT_EQ(setData(h, 8, 0, 0), 0u);
        return h;
    }

    void* m_lib = nullptr;
    int (*restart)(const char*);
    const char* (*lastError)();
    int (*gone)();
    int (*unplug)(int);
    uint32_t (*createList)(uint32_t*);
    uint32_t (*getList)(Node*, uint32_t*);
    uint32_t (*openEx)(void*, uint32_t, FT_HANDLE*);
    uint32_t (*closeH)(FT_HANDLE);
    uint32_t (*setBaud)(FT_HANDLE, uint32_t);
    uint32_t (*setData)(FT_HANDLE, uint8_t, uint8_t, uint8_t);
    uint32_t (*setTimeouts)(FT_HANDLE, uint32_t, uint32_t);
    uint32_t (*readH)(FT_HANDLE, void*, uint32_t, uint32_t*);
    uint32_t (*writeH)(FT_HANDLE, void*, uint32_t, uint32_t*);
    uint32_t (*queue)(FT_HANDLE, uint32_t*);
    uint32_t (*notify)(FT_HANDLE, uint32_t, void*);
};

TEST_F(StandIn, ListsOpensAndAnswersInRealTime) {
    // With two adapters, serials count up from VORN0001, so the second node is VORN0002.
    ASSERT_EQ(restart("adapters=2,fw=3.55"), 0);
    uint32_t count = 0;
    ASSERT_EQ(createList(&count), 0u);
    ASSERT_EQ(count, 2u);
    Node nodes[2] = {};
    // count goes in as the array's length and comes back as the number of nodes.
    ASSERT_EQ(getList(nodes, &count), 0u);
    EXPECT_STREQ(nodes[1].serial, "VORN0002");
    EXPECT_EQ(nodes[0].id, 0x04036001u);
    EXPECT_EQ(nodes[0].type, 5u);

    FT_HANDLE h = openConfigured("VORN0002");
    FT_HANDLE again = nullptr;
    char serial[] = "VORN0002";
    // A second open of a serial that is already held must fail.
    EXPECT_NE(openEx(serial, 1, &again), 0u);

    // The reply takes milliseconds; the time-out only ends a hang.
    ASSERT_EQ(setTimeouts(h, 20000, 0), 0u);
    char query[] = "254?\r";
    uint32_t n = 0;
    ASSERT_EQ(writeH(h, query, 5, &n), 0u);
    const std::string want = "254=3.55 [Vorn5 organ firmware, Vorn5 Std]\r";
    char buf[64] = {};
    // Asking for exactly the reply's 43 bytes lets the read return once all have come, rather than
    // wait out the time-out.
    ASSERT_EQ(readH(h, buf, uint32_t(want.size()), &n), 0u);
    EXPECT_EQ(std::string(buf, n), want);
    EXPECT_EQ(closeH(h), 0u);
}

TEST_F(StandIn, SignalsTheEventWhenBytesArrive) {
    ASSERT_EQ(restart(""), 0);
    FT_HANDLE h = openConfigured("VORN0001");
    Event e;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The condition uses the monotonic clock so that the absolute deadline, taken from
    // CLOCK_MONOTONIC below, is measured on the same clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&e.cond, &attr);
    pthread_mutex_init(&e.mutex, nullptr);
    e.signalled = 0;
    ASSERT_EQ(notify(h, 1, &e), 0u);
    char query[] = "253?\r";
    uint32_t n = 0;
    ASSERT_EQ(writeH(h, query, 5, &n), 0u);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += 20;  // only a fault waits this out
    pthread_mutex_lock(&e.mutex);
    // timedwait returns non-zero on time-out, which ends the loop. A wake-up without signalled set
    // waits again.
    while (!e.signalled && pthread_cond_timedwait(&e.cond, &e.mutex, &deadline) == 0) {
    }
    int got = e.signalled;
    pthread_mutex_unlock(&e.mutex);
    EXPECT_EQ(got, 1);
    uint32_t waiting = 0;
    EXPECT_EQ(queue(h, &waiting), 0u);
    EXPECT_GT(waiting, 0u);
    // Notification is switched off before the condition and mutex are destroyed, so no later
    // signal reaches them.
    ASSERT_EQ(notify(h, 0, nullptr), 0u);
    closeH(h);
    pthread_cond_destroy(&e.cond);
    pthread_mutex_destroy(&e.mutex);
}

TEST_F(StandIn, UnpluggedAdapterFailsAndSaysSo) {
    ASSERT_EQ(restart(""), 0);
    FT_HANDLE h = openConfigured("VORN0001");
    ASSERT_EQ(unplug(0), 0);
    uint32_t waiting = 0;
    // After the unplug, calls on the still-open handle fail with a non-zero status, and the error
    // functions say why.
    EXPECT_EQ(queue(h, &waiting), 4u);
    EXPECT_EQ(gone(), 1);
    EXPECT_NE(std::string(lastError()).find("unplugged"), std::string::npos);
    // count starts at 9 so that a list call leaving it untouched cannot pass.
    uint32_t count = 9;
    ASSERT_EQ(createList(&count), 0u);
    EXPECT_EQ(count, 0u);
    // Closing a handle whose adapter is gone still succeeds.
    EXPECT_EQ(closeH(h), 0u);
}

TEST_F(StandIn, BadKnobsFailEveryCallWithTheirText) {
    // A bad knob leaves the library failing every call with the knob's message until a restart
    // succeeds.
    EXPECT_EQ(restart("bogus=1"), -1);
    uint32_t count = 0;
    EXPECT_NE(createList(&count), 0u);
    EXPECT_NE(std::string(lastError()).find("VORN_SIM: unknown simulator knob \"bogus\""),
              std::string::npos)
        << lastError();
    // A clean restart returns the library to a working board before TearDown.
    EXPECT_EQ(restart(""), 0);
}

}  // namespace
