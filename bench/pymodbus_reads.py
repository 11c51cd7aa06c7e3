"""One-register reads with pymodbus (Debian's python3-pymodbus) on a serial
line, as an outside reference for bench_bus: prints the median and mean
milliseconds per read and the failures. With "scan", asks register 11 once
at every address of 1..LAST with a 100 ms time-out and prints the seconds
taken and the addresses that answered.

    /usr/bin/python3 bench/pymodbus_reads.py PORT SLAVE REGISTER READS
    /usr/bin/python3 bench/pymodbus_reads.py PORT scan LAST
"""
import statistics
import sys
import time


def scan(client, last):
    start = time.perf_counter()
    found = [a for a in range(1, last + 1)
             if not client.read_input_registers(11, 1, slave=a).isError()]
    print(f"{time.perf_counter() - start:.3f} {len(found)}")
    return 0


def main():
    from pymodbus.client import ModbusSerialClient

    port = sys.argv[1]
    client = ModbusSerialClient(port=port, baudrate=19200, parity="E", stopbits=1, bytesize=8,
                                timeout=0.1, retries=0)
    if not client.connect():
        print("pymodbus: cannot open", port, file=sys.stderr)
        return 1
    if sys.argv[2] == "scan":
        return scan(client, int(sys.argv[3]))
    slave, register, reads = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    times, failures = [], 0
    for i in range(reads + 5):
        start = time.perf_counter()
        reply = client.read_input_registers(register, 1, slave=slave)
        elapsed = (time.perf_counter() - start) * 1000
        if i < 5:
            continue  # warm-up
        if reply.isError():
            failures += 1
        else:
            times.append(elapsed)
    client.close()
    if not times:
        print("nan nan", failures)
        return 1
    print(f"{statistics.median(times):.3f} {statistics.mean(times):.3f} {failures}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
