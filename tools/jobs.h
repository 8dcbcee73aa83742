// Many files at once: jobs handed out in order to a few threads, and their
// results taken back in order on the calling thread, so that what is
// printed follows the order of the inputs however the threads finish.
#ifndef FLVAUDIO_JOBS_H
#define FLVAUDIO_JOBS_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <vector>

struct Jobs;

// `run` does job number `job` on some thread. `report` (null: none) takes
// it on the calling thread, in job order, as soon as it and every job before
// it have run. `tick` is called on the calling thread now and then while
// jobs run.
struct JobProcedures {
    void (*run)(void *context, Jobs *jobs, size_t job);
    void (*report)(void *context, size_t job);
    void (*tick)(void *context);
    void *context;
};

struct Jobs {
    JobProcedures procedures;
    size_t count;
    std::mutex lock; // guards what follows
    std::condition_variable changed;
    size_t next;               // the next job to hand out
    std::vector<uint8_t> done; // per job: it has run
    size_t reportNext;         // the job the calling thread waits for to report
    size_t awaiting;           // threads in AwaitJob
    size_t finished;           // jobs that have run
};

// Runs jobs 0 to count - 1 on `workers` threads (on the calling thread alone
// when 1) and returns when every one has run and been reported.
void RunJobs(Jobs *jobs, size_t count, unsigned workers, const JobProcedures *procedures);

// From inside a job: waits until the earlier job `job` has run. Jobs are
// handed out in order, so an earlier job is always under way or done.
void AwaitJob(Jobs *jobs, size_t job);

#endif
