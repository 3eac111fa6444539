#pragma once

// A paired test phone uploading small batches one after the other on a thread of its own, each
// upload's start, end and status noted: how long uploads wait while the receiver does other work.
#include "LargeMember.h"
#include "TestPhone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cindervale::bench
{

using Steady = std::chrono::steady_clock;

inline double since(Steady::time_point start, Steady::time_point at = Steady::now())
{
    return std::chrono::duration<double>(at - start).count();
}

struct Upload
{
    double start = 0, end = 0; // seconds since the clock began
    int status = 0;
};

struct WaitFigures
{
    std::size_t count = 0;
    double median = 0, worst = 0;
};

class UploadingPhone
{
public:
    // Starts uploading at once: 20 new step records a batch, sealed before the clock runs.
    UploadingPhone(test::TestPhone &phone, Steady::time_point began)
        : m_thread([this, &phone, began] {
              for (int i = 0; !m_stop; ++i) {
                  const std::string day = std::to_string(2001 + i / 336) + "-" +
                                          (1 + i / 28 % 12 < 10 ? "0" : "") +
                                          std::to_string(1 + i / 28 % 12) + "-" +
                                          (1 + i % 28 < 10 ? "0" : "") + std::to_string(1 + i % 28);
                  const std::string body = phone.sealBatch(test::TestPhone::stepBatch(20, day));
                  Upload u;
                  u.start = since(began);
                  u.status = phone.uploadBody(body).status;
                  u.end = since(began);
                  std::lock_guard guard(m_lock);
                  m_uploads.push_back(u);
              }
          })
    {}
    ~UploadingPhone() { stop(); }
    UploadingPhone(const UploadingPhone &) = delete;
    UploadingPhone &operator=(const UploadingPhone &) = delete;

    // Ends after the upload under way; what was uploaded.
    std::vector<Upload> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_uploads;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Upload> m_uploads;
    std::thread m_thread;
};

// The waits of the uploads that started within [from, to).
inline WaitFigures waitFigures(const std::vector<Upload> &uploads, double from, double to)
{
    std::vector<double> waits;
    for (const Upload &u : uploads)
        if (u.start >= from && u.start < to)
            waits.push_back(u.end - u.start);
    WaitFigures f;
    f.count = waits.size();
    if (!waits.empty()) {
        f.median = median(waits);
        f.worst = *std::max_element(waits.begin(), waits.end());
    }
    return f;
}

inline std::size_t notStored(const std::vector<Upload> &uploads)
{
    return static_cast<std::size_t>(std::count_if(uploads.begin(), uploads.end(),
                                                  [](const Upload &u) { return u.status != 200; }));
}

} // namespace cindervale::bench
