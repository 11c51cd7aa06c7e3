"""What the site benches share: the simulated line they time (16 starters at
19200 baud, 11 bits a character, the session's 10 ms pause before asking the
same starter again), their target, and reading the program's bus log."""

BAUD = 19200
BITS_PER_CHARACTER = 11
SAME_DEVICE_PAUSE_MS = 10
TARGET_RATIO = 1.2
STARTERS = 16

_BUS_LOG = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: 'BusLogRead:' + JSON.stringify({after: arguments[0], max: 10000}),
                 onSuccess: (t) => done(JSON.parse(t)), onFailure: (c, m) => done({error: m})});"""


def bus_log(driver, after=0):
    """The host's bus-log records after sequence number |after|."""
    answer = driver.execute_async_script(_BUS_LOG, after)
    if "error" in answer:
        raise RuntimeError(answer["error"])
    return answer["records"]
