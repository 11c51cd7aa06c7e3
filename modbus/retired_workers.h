// Worker threads that were told to stop but may still be finishing the bus
// request they had in flight (at most a time-out). Nobody waits for them on
// the main thread: they are joined once they have ended, and at process exit
// for a bounded time, so that a last request (or the rest of a value being
// written) is not cut off by the exit.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace modbus {

// Takes over |thread|; |finished| turns true when its body has returned.
// Also joins the threads handed over earlier that have ended since.
void RetireWorkerThread(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished);

// Waits up to |limit| for every retired thread to end and joins those that
// did; those still running are left to the process exit. Runs at exit.
void WaitForRetiredWorkers(std::chrono::milliseconds limit);

// Retired threads not yet joined.
int RetiredWorkerCount();

}  // namespace modbus
