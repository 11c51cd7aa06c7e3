"""One-register reads with pymodbus (Debian's python3-pymodbus) on a serial
line, as an outside reference for bench_bus: prints the median and mean
milliseconds per read and the failures.

    /usr/bin/python3 bench/pymodbus_reads.py PORT SLAVE REGISTER READS
"""
import statistics
import sys
import time


def main():
    port, slave, register, reads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    from pymodbus.client import ModbusSerialClient

    client = ModbusSerialClient(port=port, baudrate=19200, parity="E", stopbits=1, bytesize=8,
                                timeout=0.1)
    if not client.connect():
        print("pymodbus: cannot open", port, file=sys.stderr)
        return 1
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
