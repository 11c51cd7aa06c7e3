// DeviceSession: the program's one connection to a bus of soft starters
// (Modbus RTU on a serial line or Modbus TCP). Every bus operation takes the
// session's lock, so workers never interleave on the bus; long operations
// (scans, paced writes) take it per bus request and pause without it. The
// lock is held through whole requests and is not fair, so the UI thread never
// takes it: the methods marked SNAPSHOT_SAFE answer from what the session
// publishes each time it gives the lock up (line_snapshot.h), or from locks
// of their own never held during I/O. Operations report failure through their
// result; nothing throws.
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

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "modbus/line_settings.h"
#include "modbus/line_snapshot.h"
#include "modbus/outcome.h"
#include "modbus/register_words.h"
#include "modbus/rtu_exchange.h"
#include "modbus/serial_options.h"
#include "modbus/tcp_exchange.h"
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

// How a scan asks each address. kStandard: register 11, then register 4096
// whatever went wrong, then a pause of one time-out, so slow devices are
// paced and models that answer only at 4096 are found. kQuick: register 11
// once, 4096 only where 11 was refused with an exception, and a pause only
// after an address that answered; a starter that misses its one request is
// not found.
enum class ScanPace { kStandard, kQuick };

// Whether a write whose confirmation did not come is read back to learn
// what the device holds.
enum class ReadBack { kUnconfirmed, kNone };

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
  ~DeviceSession() EXCLUDES(mutex_);
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Opens |line| and scans |range|. Over TCP the units of |range| are asked
  // (unit 1 when the range is empty); a gateway answers at once for units
  // it has nothing behind. |found| (optional) is raised
  // as devices are found; |stop| ends the scan before its next bus request.
  // Succeeds when at least one device was found. When the line cannot be
  // used the failure's text is a user-facing reason such as a busy port or
  // missing permission; when nobody answered the text is empty. A stopped
  // scan fails with kCancelled.
  Outcome Connect(const LineSettings& line, AddressRange range, int timeout_ms,
                  std::atomic<int>* found = nullptr, std::stop_token stop = {},
                  ScanPace pace = ScanPace::kStandard) EXCLUDES(mutex_);
  // Connects again with stored parameters (TCP with a 100 ms time-out).
  bool Reconnect(const ConnectionParameters& parameters, std::stop_token stop = {})
      EXCLUDES(mutex_);
  // Opens the serial |line| and identifies addresses in turn until one
  // answers (true). Leaves the stored parameters and the device list alone;
  // the line stays open.
  bool ProbeRange(const LineSettings& line, AddressRange range, std::stop_token stop = {},
                  int timeout_ms = kProbeTimeoutMs) EXCLUDES(mutex_);
  // Empties the device list and closes the line; true when one was open.
  // Waits for a request in flight on another thread.
  bool Close() EXCLUDES(mutex_);
  // Close() without waiting: closes now when no other thread is using the
  // line, otherwise as soon as that thread's request has ended (before any
  // other operation uses the line); a value being written is finished first.
  void CloseSoon() SNAPSHOT_SAFE EXCLUDES(mutex_, devices_mutex_);
  // Carries out a CloseSoon() still pending. Workers call it when they end.
  void ApplyPendingClose() EXCLUDES(mutex_);
  // False when closed; at the failure threshold closes, tells the
  // lost-connection subscriber and returns false.
  bool IsConnected() EXCLUDES(mutex_);

  // Reads return the number of registers read, -1 when not connected.
  // |value| is 0 unless the read succeeded.
  int ReadUnsigned(int slave, int reg, int count, int word_order, Counting counting,
                   uint32_t* value) EXCLUDES(mutex_);
  int ReadSigned(int slave, int reg, int count, int word_order, Counting counting, int32_t* value)
      EXCLUDES(mutex_);
  int ReadFloat(int slave, int reg, int word_order, Counting counting, float* value)
      EXCLUDES(mutex_);
  // Reads |count| registers into |cells| (room for |count|).
  int ReadBlock(int slave, int reg, int count, uint16_t* cells, Counting counting) EXCLUDES(mutex_);
  // Single-register writes (function 06), each followed by |pause_ms|. A
  // value's words go out together or not at all: the session's lock is held
  // from the first word to the last, so neither a worker stop nor a close
  // nor another connect comes between them. A value cut between its words
  // (the device refused or dropped a later word) is read back and the
  // failure says what the device now holds.
  Outcome WriteValue(int slave, int reg, int value, int count, int word_order, int pause_ms,
                     ReadBack read_back = ReadBack::kUnconfirmed) EXCLUDES(mutex_);
  // One multiple-register write (function 16) of the float's two words.
  Outcome WriteFloat(int slave, int reg, float value, int word_order, int pause_ms)
      EXCLUDES(mutex_);
  // Numbers the openings and closings of the line (line_binding.h).
  uint64_t LineGeneration() EXCLUDES(mutex_);

  // The identity code of whatever answers a scan's question at |address|,
  // none when nothing does. Not counted toward the lost-connection
  // threshold: silence is the answer hoped for before an address change.
  std::optional<int> AskAddress(int address, const std::stop_token& stop = {}) EXCLUDES(mutex_);
  // Renames the first listed device at |old_address|; false when none. Its
  // reply times go with it to the new address.
  bool ChangeDeviceAddress(int old_address, int new_address) EXCLUDES(mutex_, devices_mutex_);
  // Stored range := lowest to highest listed address (list not empty).
  // Nothing changes for a stopped worker.
  void NarrowAddressRange() EXCLUDES(mutex_);
  // "[{"deviceIDCode":"%d","address":%d},...]", "[]" when empty.
  std::string DevicesJson() SNAPSHOT_SAFE EXCLUDES(devices_mutex_);
  // Keeps |subscriber| (replacing the previous one) for the lost-connection
  // notice.
  void SetLostConnectionSubscriber(LostConnectionNotice subscriber) SNAPSHOT_SAFE
      EXCLUDES(subscriber_mutex_);
  // As last published (line_snapshot.h).
  ConnectionParameters Parameters() SNAPSHOT_SAFE;
  // Replaces the stored parameters without touching the line; not for a
  // stopped worker.
  void StoreParameters(const ConnectionParameters& parameters) EXCLUDES(mutex_);
  int FoundDeviceCount() SNAPSHOT_SAFE EXCLUDES(devices_mutex_);
  std::vector<FoundDevice> Devices() SNAPSHOT_SAFE EXCLUDES(devices_mutex_);
  // Called (outside the lock, on the scanning thread) for each device a
  // connect operation finds. For progress displays and tests.
  void SetFoundDeviceObserver(std::function<void(const FoundDevice&)> observer) EXCLUDES(mutex_);
  // Every bus request from now on is recorded there (null: none is). A
  // request in flight keeps the recorder it started with.
  void SetTrafficRecorder(std::shared_ptr<TrafficRecorder> recorder) SNAPSHOT_SAFE
      EXCLUDES(recorder_mutex_);
  // Register tool: one request of function 3 or 4 (|count| words read into
  // |words|), 6 (words[0] written) or 16 (|count| words written) exactly as
  // given; not counted toward the lost-connection threshold. Yields the
  // number of words moved; fails with kHandlerState when no connection is
  // open (or the worker is stopped), otherwise kConnectionFailure with what
  // the device or the line did.
  Result<int> RegisterToolRequest(int slave, int function, int reg, int count, uint16_t* words)
      EXCLUDES(mutex_);
  // The line as last published: open or not, which, its parameters,
  // latency and condition.
  LineSnapshot Snapshot() SNAPSHOT_SAFE;
  // What the last serial line opened found out about its latency.
  LatencyReport SerialLatency() SNAPSHOT_SAFE;
  // Why the serial port |path| cannot be used now (busy, naming the other
  // program where Linux shows it; missing; no permission), or empty. The
  // port this session holds is usable. Any other is tried by claiming it for
  // a moment, which waits at most for the session's own claim of a port,
  // never for a request in flight.
  std::string SerialPortProblem(const std::string& path) SNAPSHOT_SAFE EXCLUDES(claim_mutex_);
  // What the open serial line has shown (late, copied and unproven replies,
  // echo, noise); all clear over TCP or when closed. As last published.
  LineReport LineCondition() SNAPSHOT_SAFE;
  // Takes a line that returns each request before its reply (a two-wire
  // converter's echo) by dropping the echo; from the next open on.
  void SetEchoStripped(bool strip) EXCLUDES(mutex_);

 private:
  // Holds the session's lock; on release publishes the line (PublishSnapshot)
  // and delivers a lost-connection notice the holder raised, so the
  // subscriber may call the session again.
  class SCOPED_CAPABILITY Lock {
   public:
    // The lock's own bookkeeping is outside the analysis: it runs while the
    // capability changes hands.
    explicit Lock(DeviceSession& session) ACQUIRE(session.mutex_) NO_THREAD_SAFETY_ANALYSIS;
    // Takes over the lock the caller got from |mutex_|.TryLock().
    Lock(DeviceSession& session, std::adopt_lock_t)
        REQUIRES(session.mutex_) NO_THREAD_SAFETY_ANALYSIS;
    ~Lock() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    DeviceSession& session_;
  };
  class IdentifyingFlag;

  // The helpers named *Locked, and every private helper of the request path,
  // require the lock: clang checks it at compile time, debug builds at run
  // time.
  void AssertLocked() const REQUIRES(mutex_);
  bool IsConnectedLocked() REQUIRES(mutex_);
  bool CloseLocked() REQUIRES(mutex_);
  void ApplyPendingCloseLocked() REQUIRES(mutex_);
  // Frees the context and gives up the line's claim; the failure paths of
  // opening end here, so a failed open leaves nothing behind.
  void DropContext() REQUIRES(mutex_);
  // Claims |path| for the line (claim_fd_) and gives the claim up, in turn
  // with SerialPortProblem's trial claims (|claim_mutex_|), so neither takes
  // a port from under the other.
  Result<int> ClaimLinePort(const std::string& path) REQUIRES(mutex_) EXCLUDES(claim_mutex_);
  void ReleaseLinePort() REQUIRES(mutex_) EXCLUDES(claim_mutex_);
  // Copies the line's state to |published_|; as the lock is given up.
  void PublishSnapshot() REQUIRES(mutex_);
  // Takes up the recorder SetTrafficRecorder left; as the lock is taken.
  void AdoptTrafficRecorder() REQUIRES(mutex_) EXCLUDES(recorder_mutex_);
  bool SelectSlave(int slave) REQUIRES(mutex_);
  // Before a request: after a failed one, waits until a late reply has ended
  // and discards it (see late_reply.h); otherwise only flushes.
  void SettleLine() REQUIRES(mutex_);
  // Over TCP: when the gateway has closed the connection (as gateways do
  // after some idle seconds), connects again before the request, noting it
  // in the bus log, so the request neither fails nor counts as a failure.
  void ReopenIfGatewayClosed() REQUIRES(mutex_);
  // After a TCP scan that found nothing: a failure saying so when the
  // gateway answered that its target device did not respond (exception 0x0B).
  Outcome GatewayTargetAnswered() EXCLUDES(mutex_);
  // Remembers the line's timing for SettleLine; after opening. A failure
  // shortly before a reopen still makes the new line wait.
  void LineOpened(int timeout_ms, int character_us) REQUIRES(mutex_);
  // The one door to the line: every request of every feature (values,
  // settings, motor, scans, the register tool) is sent and its reply proven
  // here, and recorded in the bus log. |read_words| (room for a read's
  // count) is filled when the reply is proven. A failure other than the
  // device's own exception leaves the line unsettled. A CloseSoon() made
  // meanwhile is carried out when the operation gives up the lock.
  // A request that is still watching the line for a late reply when
  // |stopped| says so is not sent (kNotSent) and not recorded. Writes pass
  // none: a value's later words go out once its first did.
  ExchangeOutcome Request(const FrameRequest& request, uint16_t* read_words,
                          const std::function<bool()>& stopped = {}) REQUIRES(mutex_);
  // The exchange itself: the RTU reply proof, or one Modbus TCP transaction.
  ExchangeOutcome Transact(const FrameRequest& request, uint16_t* read_words,
                           const std::function<bool()>& stopped) REQUIRES(mutex_);
  ExchangeOutcome TcpTransact(const FrameRequest& request, uint16_t* read_words) REQUIRES(mutex_);
  // Fails (kHandlerState) when the calling thread's command started on
  // another opening of the line than the one open now (line_binding.h).
  Outcome CheckLineBinding() REQUIRES(mutex_);
  // A new opening or closing of the line: bindings to the old one lapse,
  // except the calling thread's own (it changed the line itself).
  void NextLineGeneration() REQUIRES(mutex_);
  // |how| (optional) tells what became of the request.
  int ReadRegisters(int slave, int reg, int send_count, int expected, uint16_t* words,
                    Counting counting, const std::stop_token& stop, ExchangeResult* how = nullptr)
      EXCLUDES(mutex_);
  ExchangeOutcome WriteOneRegister(int slave, int reg, uint16_t word) REQUIRES(mutex_);
  // After a word of a value went unconfirmed (or a later word was
  // refused): reads the value back. Success when the device holds the new
  // value; otherwise says what it now holds.
  struct WrittenValue {
    int slave;
    int reg;
    std::vector<uint16_t> words;  // as sent
    int word_order;
    std::string text;  // the value as the user gave it
    bool is_float;
  };
  Outcome DescribeUnconfirmedWrite(const WrittenValue& value) REQUIRES(mutex_);
  // The device's identity code, none when it does not answer.
  std::optional<int> IdentifyDevice(int address, bool try_second_register, ScanPace pace,
                                    const std::stop_token& stop) EXCLUDES(mutex_);
  // Opening fails with the user-facing reason (a busy port, missing
  // permission, settings the port cannot take) and leaves nothing open.
  Outcome OpenLine(const LineSettings& line, int timeout_ms) REQUIRES(mutex_);
  Outcome OpenSerial(const SerialSettings& line, int timeout_ms) REQUIRES(mutex_);
  Outcome OpenTcp(const TcpSettings& gateway, int timeout_ms) REQUIRES(mutex_);
  // Hands the opened serial line to |rtu_|, kept across a reopen of the port.
  void StartRtuExchange(const SerialSettings& line, int timeout_ms) REQUIRES(mutex_);
  // Closes the line and opens |line| again unless the caller was stopped
  // (kCancelled).
  Outcome ReopenLine(const LineSettings& line, int timeout_ms, const std::stop_token& stop)
      REQUIRES(mutex_);
  // The one loop over addresses. A listing scan keeps every device found and
  // returns whether the list has any; a probe stops at the first answer and
  // returns whether there was one.
  enum class ScanMode { kList, kProbe };
  bool ScanAddresses(AddressRange range, bool try_second_register, int pause_ms, ScanMode mode,
                     std::atomic<int>* found, const std::stop_token& stop,
                     ScanPace pace = ScanPace::kStandard) EXCLUDES(mutex_);

  base::Mutex mutex_;
  // The thread holding |mutex_|, for AssertLocked; kept in every build so
  // the layout does not depend on NDEBUG.
  std::thread::id lock_owner_ GUARDED_BY(mutex_);
  bool lost_notice_due_ GUARDED_BY(mutex_) = false;
  modbus_t* context_ GUARDED_BY(mutex_) = nullptr;
  int claim_fd_ GUARDED_BY(mutex_) = -1;  // holds the serial line's lock while open
  std::string claim_path_ GUARDED_BY(mutex_);
  // Serial requests and replies, read frame by frame; kept across a reopen of
  // the same port, null over TCP.
  std::unique_ptr<RtuExchange> rtu_ GUARDED_BY(mutex_);
  std::string rtu_port_ GUARDED_BY(mutex_);  // the port whose devices |rtu_| knows
  // Modbus TCP requests and replies on the open connection, null otherwise.
  std::unique_ptr<TcpExchange> tcp_ GUARDED_BY(mutex_);
  bool strip_echo_ GUARDED_BY(mutex_) = false;
  // A scan is running: no wait for devices never seen late.
  bool scanning_ GUARDED_BY(mutex_) = false;
  // While the session asks an address for its identity code: the log counts
  // the silence of an empty address and a refused register apart.
  bool identifying_ GUARDED_BY(mutex_) = false;
  // Set without the lock, so that a close can be asked for while a request
  // holds it.
  std::atomic<bool> close_pending_{false};
  // Moves on with every opening and closing of the line.
  uint64_t line_generation_ GUARDED_BY(mutex_) = 1;
  // Set by a failed request; the next request waits for the line to settle.
  bool unsettled_ GUARDED_BY(mutex_) = false;
  std::chrono::steady_clock::time_point failed_at_ GUARDED_BY(mutex_);
  int line_timeout_ms_ GUARDED_BY(mutex_) = 0;
  int character_us_ GUARDED_BY(mutex_) = 0;  // 0 over TCP

  // The open serial line's direction control, and what opening it found
  // out about its latency.
  SerialLineOptions line_options_ GUARDED_BY(mutex_);
  LatencyReport latency_ GUARDED_BY(mutex_);
  // A gateway answered 0x0B since the last connect.
  bool gateway_target_silent_ GUARDED_BY(mutex_) = false;
  ConnectionParameters parameters_ GUARDED_BY(mutex_);
  int current_slave_ GUARDED_BY(mutex_) = -1;
  int failures_ GUARDED_BY(mutex_) = 0;
  // Taken alone (never with |mutex_| held by the caller), so the main thread
  // can subscribe while a request is in flight.
  base::Mutex subscriber_mutex_;
  LostConnectionNotice lost_connection_subscriber_ GUARDED_BY(subscriber_mutex_);
  // The found devices have a lock of their own, taken last and alone, so a
  // page's device list is answered while a request waits for a device.
  mutable base::Mutex devices_mutex_;
  std::vector<FoundDevice> devices_ GUARDED_BY(devices_mutex_);
  std::function<void(const FoundDevice&)> found_observer_ GUARDED_BY(mutex_);
  std::shared_ptr<TrafficRecorder> traffic_ GUARDED_BY(mutex_);
  // The recorder to use from the next request on; left here without the
  // session's lock, taken up by the next holder of it.
  base::Mutex recorder_mutex_;
  std::shared_ptr<TrafficRecorder> next_traffic_ GUARDED_BY(recorder_mutex_);
  std::atomic<bool> traffic_changed_{false};
  // What the UI thread reads instead of waiting for the lock.
  PublishedLine published_;
  // Taken alone or under |mutex_|, never the other way round; held only for
  // a claim (open, lock, look for other holders), never during I/O on a line.
  base::Mutex claim_mutex_;
  std::string claimed_port_ GUARDED_BY(claim_mutex_);  // the port claim_fd_ holds
};

}  // namespace modbus
