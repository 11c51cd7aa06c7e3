// DeviceSession: the program's one connection to a bus of soft starters
// (Modbus RTU on a serial line or Modbus TCP). Every operation takes the
// session's lock, so UI-thread commands and workers never interleave on the
// bus; long operations (scans, paced writes) take it per bus request and
// pause without it. Operations report failure through their result; nothing
// throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "modbus/line_settings.h"
#include "modbus/outcome.h"
#include "modbus/register_words.h"
#include "modbus/rtu_exchange.h"
#include "modbus/serial_options.h"
#include "modbus/worker_stop.h"

typedef struct _modbus modbus_t;

namespace modbus {

class TrafficRecorder;

// How a read's outcome moves the failure counter: every outcome (kAll), only
// a success resetting it (kResetOnly, reads of protected values), or not at
// all (kNone).
enum class Counting { kAll, kResetOnly, kNone };

// Called once when the session gives a connection up as lost, on the thread
// that noticed, after the session's lock is released.
using LostConnectionNotice = std::function<void()>;

struct FoundDevice {
  int address = 0;
  int deviceIDCode = 0;
};

// Time-out actually used for a requested one: below 40 ms means 100 ms,
// above kMaxTimeoutMs means kMaxTimeoutMs.
int EffectiveTimeoutMs(int requested_ms);

class DeviceSession {
 public:
  static constexpr int kProbeTimeoutMs = 100;
  static constexpr int kFailureThreshold = 10;
  // A slow device behind a TCP gateway that itself waits on its serial side
  // answers within 1 s; twice that covers a gateway retry. Longer time-outs
  // only make a stopped worker hold the line longer.
  static constexpr int kMaxTimeoutMs = 2000;

  DeviceSession();
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Opens |line| and scans |range|. Over TCP the units of |range| are asked
  // (unit 1 when the range is empty); a gateway answers at once for units
  // it has nothing behind. |found| (optional) is raised
  // as devices are found; |stop| ends the scan before its next bus request.
  // True when at least one device was found. When the line cannot be used
  // |error| (optional) gets a user-facing reason such as a busy port or
  // missing permission.
  bool Connect(const LineSettings& line, AddressRange range, int timeout_ms,
               std::atomic<int>* found = nullptr, std::stop_token stop = {},
               std::string* error = nullptr);
  // Connects again with stored parameters (TCP with a 100 ms time-out).
  bool Reconnect(const ConnectionParameters& parameters, std::stop_token stop = {});
  // Opens the serial |line| and identifies addresses in turn until one
  // answers (true). Leaves the stored parameters and the device list alone;
  // the line stays open.
  bool ProbeRange(const LineSettings& line, AddressRange range, std::stop_token stop = {},
                  int timeout_ms = kProbeTimeoutMs);
  // Empties the device list and closes the line; true when one was open.
  // Waits for a request in flight on another thread.
  bool Close();
  // Close() without waiting: closes now when no other thread is using the
  // line, otherwise as soon as that thread's request has ended (before any
  // other operation uses the line); a value being written is finished first.
  void CloseSoon();
  // Carries out a CloseSoon() still pending. Workers call it when they end.
  void ApplyPendingClose();
  // False when closed; at the failure threshold closes, tells the
  // lost-connection subscriber and returns false.
  bool IsConnected();

  // Reads return the number of registers read, -1 when not connected.
  // |value| is 0 unless the read succeeded.
  int ReadUnsigned(int slave, int reg, int count, int word_order, Counting counting,
                   uint32_t* value);
  int ReadSigned(int slave, int reg, int count, int word_order, Counting counting, int32_t* value);
  int ReadFloat(int slave, int reg, int word_order, Counting counting, float* value);
  // Reads |count| registers into |cells| (room for |count|).
  int ReadBlock(int slave, int reg, int count, uint16_t* cells, Counting counting);
  // Single-register writes (function 06), each followed by |pause_ms|. A
  // value's words go out together or not at all: a worker stop is honoured
  // before the first word or after the last one, never in between.
  bool WriteValue(int slave, int reg, int value, int count, int word_order, int pause_ms);
  // One multiple-register write (function 16) of the float's two words.
  bool WriteFloat(int slave, int reg, float value, int word_order, int pause_ms);

  // Renames the first listed device at |old_address|; false when none.
  bool ChangeDeviceAddress(int old_address, int new_address);
  // Stored range := lowest to highest listed address (list not empty).
  // Nothing changes for a stopped worker.
  void NarrowAddressRange();
  // "[{"deviceIDCode":"%d","address":%d},...]", "[]" when empty.
  std::string DevicesJson();
  // Keeps |subscriber| (replacing the previous one) for the lost-connection
  // notice.
  void SetLostConnectionSubscriber(LostConnectionNotice subscriber);
  ConnectionParameters Parameters();
  // Replaces the stored parameters without touching the line; not for a
  // stopped worker.
  void StoreParameters(const ConnectionParameters& parameters);
  int FoundDeviceCount();
  std::vector<FoundDevice> Devices();
  // Called (outside the lock, on the scanning thread) for each device a
  // connect operation finds. For progress displays and tests.
  void SetFoundDeviceObserver(std::function<void(const FoundDevice&)> observer);
  // Every bus request from now on is recorded there (null: none is).
  void SetTrafficRecorder(std::shared_ptr<TrafficRecorder> recorder);
  // Register tool: one request of function 3 or 4 (|count| words read into
  // |words|), 6 (words[0] written) or 16 (|count| words written) exactly as
  // given; not counted toward the lost-connection threshold. libmodbus's
  // result, with |error_number| set when it is -1; -2 when not connected.
  int RegisterToolRequest(int slave, int function, int reg, int count, uint16_t* words,
                          int* error_number);
  // What the last serial line opened found out about its latency.
  LatencyReport SerialLatency();
  // Why the serial port |path| cannot be used now (busy, naming the other
  // program where Linux shows it; missing; no permission), or empty. The
  // port this session holds is usable, as is any while the session is busy
  // (this never waits for a request in flight).
  std::string SerialPortProblem(const std::string& path);
  // What the open serial line has shown (late, copied and unproven replies,
  // echo, noise); all clear over TCP or when closed.
  LineReport LineCondition();
  // Takes a line that returns each request before its reply (a two-wire
  // converter's echo) by dropping the echo; from the next open on.
  void SetEchoStripped(bool strip);

 private:
  // Holds the session's lock; on release delivers a lost-connection notice
  // the holder raised, so the subscriber may call the session again.
  class Lock {
   public:
    explicit Lock(DeviceSession& session);
    Lock(DeviceSession& session, std::try_to_lock_t);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool owns_lock() const { return owns_; }

   private:
    DeviceSession& session_;
    bool owns_ = false;
  };

  // The helpers named *Locked, and those they call, run under the lock;
  // debug builds check that the calling thread holds it.
  void AssertLocked() const;
  bool IsConnectedLocked();
  bool CloseLocked();
  void ApplyPendingCloseLocked();
  // Frees the context and gives up the line's claim; the failure paths of
  // opening end here, so a failed open leaves nothing behind.
  void DropContext();
  bool SelectSlave(int slave);
  bool EnsureSlave(int slave);
  // Before a request: after a failed one, waits until a late reply has ended
  // and discards it (see late_reply.h); otherwise only flushes.
  void SettleLine();
  // Over TCP: when the gateway has closed the connection (as gateways do
  // after some idle seconds), connects again before the request, noting it
  // in the bus log, so the request neither fails nor counts as a failure.
  void ReopenIfGatewayClosed();
  // After a TCP scan that found nothing: a failure saying so when the
  // gateway answered that its target device did not respond (exception 0x0B).
  Outcome GatewayTargetAnswered();
  // Returns |result| of a bus call; a failure other than the device's own
  // exception reply leaves the line unsettled. A CloseSoon() made during the
  // call is carried out here.
  int NoteReply(int result);
  // Remembers the line's timing for SettleLine; after opening. A failure
  // shortly before a reopen still makes the new line wait.
  void LineOpened(int timeout_ms, int character_us);
  // One serial request through |rtu_|: the number of words, or -1 with errno
  // set as libmodbus would set it.
  int RtuRequest(const FrameRequest& request, uint16_t* read_words);
  int ReadRegisters(int slave, int reg, int send_count, int expected, uint16_t* words,
                    Counting counting, const std::stop_token& stop);
  // |first| selects the slave (with its flush and pause); the later words of
  // a value go out even once the worker is stopped. |more|: words follow,
  // so a close waits for them from the first word on.
  int WriteOneRegister(int slave, int reg, uint16_t word, bool first, bool more);
  void SetWritingValue(bool writing);
  // The device's identity code, none when it does not answer.
  std::optional<int> IdentifyDevice(int address, bool try_second_register,
                                    const std::stop_token& stop);
  // Opening fails with the user-facing reason (a busy port, missing
  // permission, settings the port cannot take) and leaves nothing open.
  Outcome OpenLine(const LineSettings& line, int timeout_ms);
  Outcome OpenSerial(const SerialSettings& line, int timeout_ms);
  Outcome OpenTcp(const TcpSettings& gateway, int timeout_ms);
  // Hands the opened serial line to |rtu_|, kept across a reopen of the port.
  void StartRtuExchange(const SerialSettings& line, int timeout_ms);
  // Closes the line and opens |line| again unless the caller was stopped
  // (kCancelled).
  Outcome ReopenLine(const LineSettings& line, int timeout_ms, const std::stop_token& stop);
  // The one loop over addresses. A listing scan keeps every device found and
  // returns whether the list has any; a probe stops at the first answer and
  // returns whether there was one.
  enum class ScanMode { kList, kProbe };
  bool ScanAddresses(AddressRange range, bool try_second_register, int pause_ms, ScanMode mode,
                     std::atomic<int>* found, const std::stop_token& stop);

  std::mutex mutex_;
  // The thread holding |mutex_|, for AssertLocked; kept in every build so
  // the layout does not depend on NDEBUG.
  std::thread::id lock_owner_;
  bool lost_notice_due_ = false;
  modbus_t* context_ = nullptr;
  int claim_fd_ = -1;  // holds the serial line's lock while open
  std::string claim_path_;
  // Serial requests and replies, read frame by frame; kept across a reopen of
  // the same port, null over TCP.
  std::unique_ptr<RtuExchange> rtu_;
  std::string rtu_port_;  // the port whose devices |rtu_| knows
  bool strip_echo_ = false;
  bool scanning_ = false;  // a scan is running: no wait for devices never seen late
  std::atomic<bool> close_pending_{false};
  // While the words of one value are being written a pending close waits
  // for the last of them.
  bool writing_value_ = false;
  // Set by a failed request; the next request waits for the line to settle.
  bool unsettled_ = false;
  std::chrono::steady_clock::time_point failed_at_;
  int line_timeout_ms_ = 0;
  int character_us_ = 0;  // 0 over TCP

  // The open serial line's direction control, and what opening it found
  // out about its latency.
  SerialLineOptions line_options_;
  LatencyReport latency_;
  // A gateway answered 0x0B since the last connect.
  bool gateway_target_silent_ = false;
  ConnectionParameters parameters_;
  int current_slave_ = -1;
  int failures_ = 0;
  std::mutex subscriber_mutex_;  // guards the subscriber alone
  LostConnectionNotice lost_connection_subscriber_;
  std::vector<FoundDevice> devices_;
  std::function<void(const FoundDevice&)> found_observer_;
  std::shared_ptr<TrafficRecorder> traffic_;
};

}  // namespace modbus
