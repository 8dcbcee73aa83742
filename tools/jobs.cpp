#include "tools/jobs.h"

#include <chrono>
#include <thread>

namespace {

// How often the calling thread ticks while it waits for a job.
const auto TICK_INTERVAL = std::chrono::milliseconds(200);

void Work(Jobs *jobs) {
    std::unique_lock<std::mutex> hold(jobs->lock);
    while (jobs->next < jobs->count) {
        size_t job = jobs->next++;
        hold.unlock();
        jobs->procedures.run(jobs->procedures.context, jobs, job);
        hold.lock();
        jobs->done[job] = 1;
        jobs->finished++;
        // Only a job someone waits for wakes anyone: on few processors a
        // wake for nothing takes a turn from a worker.
        bool reported = jobs->procedures.report != nullptr && job == jobs->reportNext;
        if (reported || jobs->finished == jobs->count || jobs->awaiting > 0)
            jobs->changed.notify_all();
    }
}

// Waits for a change, a tick's time at most, then ticks without the lock.
void WaitThenTick(Jobs *jobs, std::unique_lock<std::mutex> &hold) {
    jobs->changed.wait_for(hold, TICK_INTERVAL);
    hold.unlock();
    jobs->procedures.tick(jobs->procedures.context);
    hold.lock();
}

void RunInOrder(Jobs *jobs) {
    const JobProcedures *procedures = &jobs->procedures;
    for (size_t job = 0; job < jobs->count; job++) {
        jobs->next = job + 1;
        procedures->run(procedures->context, jobs, job);
        jobs->done[job] = 1;
        jobs->finished++;
        procedures->tick(procedures->context);
        if (procedures->report != nullptr)
            procedures->report(procedures->context, job);
    }
}

void AwaitAll(Jobs *jobs) {
    std::unique_lock<std::mutex> hold(jobs->lock);
    while (jobs->finished < jobs->count)
        WaitThenTick(jobs, hold);
}

// Reports each job as soon as it and all before it have run.
void ReportInOrder(Jobs *jobs) {
    const JobProcedures *procedures = &jobs->procedures;
    if (procedures->report == nullptr) {
        AwaitAll(jobs);
        return;
    }
    std::unique_lock<std::mutex> hold(jobs->lock);
    for (size_t job = 0; job < jobs->count;) {
        if (jobs->done[job]) {
            hold.unlock();
            procedures->report(procedures->context, job++);
            hold.lock();
            jobs->reportNext = job;
            continue;
        }
        WaitThenTick(jobs, hold);
    }
}

// As many threads as the system gives, up to `workers`; none when it gives
// none, and the calling thread then does the jobs itself.
void StartWorkers(Jobs *jobs, unsigned workers, std::vector<std::thread> *threads) {
    for (unsigned i = 0; i < workers; i++) {
        try {
            threads->emplace_back(Work, jobs);
        } catch (...) {
            break;
        }
    }
}

} // namespace

void RunJobs(Jobs *jobs, size_t count, unsigned workers, const JobProcedures *procedures) {
    jobs->procedures = *procedures;
    jobs->count = count;
    jobs->next = 0;
    jobs->done.assign(count, 0);
    jobs->reportNext = 0;
    jobs->awaiting = 0;
    jobs->finished = 0;
    if (workers > count)
        workers = (unsigned)count;
    std::vector<std::thread> threads;
    if (workers > 1)
        StartWorkers(jobs, workers, &threads);
    if (threads.empty()) {
        RunInOrder(jobs);
        return;
    }
    ReportInOrder(jobs);
    for (std::thread &thread : threads)
        thread.join();
}

void AwaitJob(Jobs *jobs, size_t job) {
    std::unique_lock<std::mutex> hold(jobs->lock);
    jobs->awaiting++;
    jobs->changed.wait(hold, [jobs, job] { return jobs->done[job] != 0; });
    jobs->awaiting--;
}
