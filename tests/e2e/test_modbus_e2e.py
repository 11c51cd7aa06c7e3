"""Modbus commands of the web application through the real program, against
the soft-starter simulator on a pty and on TCP."""
import json
import time

from conftest import wait_until
from sim_fixture import answer, run_query, start_query, start_simulator, wait_for_answer  # noqa: F401

VSX30_CODE = "12345"  # the simulator's default starter at 1
VSM12_CODE = "4660"   # ... and at 3


def serial_arg(sim, min_address, max_address, timeout):
    return json.dumps({"port": sim.serial_path, "baud_rate": 19200, "parity": "E",
                       "stop_bits": 1, "min_address": min_address,
                       "max_address": max_address, "timeout": timeout})


def read_arg(address, registers, device_id="starter"):
    return json.dumps({"device_address": address, "device_id": device_id,
                       "device_endianness": "MSW", "registers": registers})


def test_serial_scan_lists_devices_reads_values_and_saves_the_connection(page, start_simulator):
    sim = start_simulator("--no-tcp")
    start_query(page, "ModbusConnect:" + serial_arg(sim, 1, 4, 50), "connect")
    status = wait_until(page, lambda d: run_query(d, "ManualConnect_QueryStatus"),
                        "no status while scanning")
    assert status[0] == "ok" and json.loads(status[1])["foundDevices"] in (0, 1, 2)
    assert wait_for_answer(page, "connect", "the scan did not end") == \
        ["ok", '{"devicesCount": 2}']
    # The final count stays readable until the scan is closed.
    assert run_query(page, "ManualConnect_QueryStatus") == ["ok", '{"foundDevices": 2}']
    assert run_query(page, "ManualConnect_Done") == ["ok", ""]
    assert run_query(page, "ManualConnect_QueryStatus") == \
        ["fail", 5, "There is no active manualconnection"]
    assert run_query(page, "GetDevicesJSON") == \
        ["ok", f'[{{"deviceIDCode":"{VSX30_CODE}","address":1}},'
               f'{{"deviceIDCode":"{VSM12_CODE}","address":3}}]']

    # Live values pinned in the simulator, and a setting as it holds it.
    sim.set(1, 259, 401)
    sim.set(3, 103, 399)
    nominal_current = sim.get(1, 768)
    assert run_query(page, "DeviceReadValues:" + read_arg(1, {
        "volts": {"address": "259"}, "nominal": {"address": "0x300", "format": "uint"}})) == \
        ["ok", '[{"key":"volts","address":259,"success":"true","value":401},'
               f'{{"key":"nominal","address":768,"success":"true","value":{nominal_current}}}]']
    assert run_query(page, "DeviceReadValues:" + read_arg(3, {"volts": {"address": "103"}})) == \
        ["ok", '[{"key":"volts","address":103,"success":"true","value":399}]']

    before = int(time.time())
    saved = run_query(page, "SaveConnectionInfo")
    assert saved[0] == "ok"
    row_id = json.loads(saved[1])["id"]
    # The saved range is narrowed to the devices found (1..3, not 1..4).
    assert saved[1] == (f'{{"id":"{row_id}","port":"{sim.serial_path}","baud_rate":19200,'
                        '"parity":"E","stop_bits":1,"timeout":50,"min_address":1,'
                        '"max_address":3,"devicesCount":2}')
    selected = run_query(page, 'ExecuteSelectQuery:{"query": "SELECT * FROM connections"}')
    assert selected[0] == "ok"
    rows = json.loads(selected[1])["results"]
    assert len(rows) == 1
    row = rows[0]
    assert before <= int(row.pop("Timestamp")) <= int(time.time()) + 1
    assert row == {"ID": row_id, "ConnectionName": "null", "Port": sim.serial_path,
                   "Speed": "19200", "Parity": "E", "StopBits": "1", "Timeout": "50",
                   "MinAddr": "1", "MaxAddr": "3", "DevicesCount": "2", "IsAuto": "0",
                   "IsFav": "0", "IsSuccessful": "1"}


def test_tcp_connect_identifies_unit_1_and_reads_through_the_gateway(page, start_simulator):
    sim = start_simulator("--no-serial")
    sim.set("tcp", 259, 402)
    arg = json.dumps({"port": "127.0.0.1", "ipPort": sim.tcp_port, "timeout": 100})
    start_query(page, "ModbusConnect:" + arg, "connect")
    assert wait_for_answer(page, "connect", "the TCP connect did not end") == \
        ["ok", '{"devicesCount": 1}']
    assert run_query(page, "ManualConnect_Done") == ["ok", ""]
    assert run_query(page, "GetDevicesJSON") == \
        ["ok", f'[{{"deviceIDCode":"{VSX30_CODE}","address":1}}]']
    assert run_query(page, "DeviceReadValues:" + read_arg(1, {"volts": {"address": "259"}})) == \
        ["ok", '[{"key":"volts","address":259,"success":"true","value":402}]']
    saved = run_query(page, "SaveConnectionInfo")
    assert saved[0] == "ok"
    assert json.loads(saved[1]) | {"id": None} == {
        "id": None, "port": "127.0.0.1", "baud_rate": sim.tcp_port, "parity": "@",
        "stop_bits": 0, "timeout": 100, "min_address": 1, "max_address": 1, "devicesCount": 1}


def test_cancelled_scan_stops_asking_the_bus(page, start_simulator):
    sim = start_simulator("--no-tcp")
    # 247 addresses at 100 ms: a scan of more than a minute.
    start_query(page, "ModbusConnect:" + serial_arg(sim, 1, 247, 100), "connect")
    wait_until(page, lambda d: run_query(d, "ManualConnect_QueryStatus") ==
               ["ok", '{"foundDevices": 2}'], "the scan did not find the two starters")
    asked = sim.requests()
    wait_until(page, lambda d: sim.requests() > asked + 3, "the scan did not go on")

    assert run_query(page, "ManualConnect_Cancel") == ["ok", ""]
    assert run_query(page, "ManualConnect_QueryStatus") == \
        ["fail", 5, "There is no active manualconnection"]
    assert run_query(page, "GetDevicesJSON") == ["ok", "[]"]
    # A frame already on its way may still be counted; after that, silence
    # for many time-outs' worth of scanning.
    time.sleep(1)
    settled = sim.requests()
    time.sleep(3)
    assert sim.requests() == settled
    # The cancelled scan's query is answered once, saying so: no page waits
    # for ever.
    assert answer(page, "connect") == ["fail", 5, "The search was cancelled"]


def test_unplugged_line_is_reported_once_to_the_last_subscriber(page, start_simulator):
    sim = start_simulator("--no-tcp")
    start_query(page, "ModbusConnect:" + serial_arg(sim, 1, 3, 50), "connect")
    assert wait_for_answer(page, "connect", "the scan did not end")[0] == "ok"
    assert run_query(page, "ManualConnect_Done") == ["ok", ""]
    start_query(page, "SubscribeLostConnection", "replaced")
    start_query(page, "SubscribeLostConnection", "watcher")
    values = {f"v{i}": {"address": str(256 + i)} for i in range(6)}
    read = "DeviceReadValues:" + read_arg(1, values)
    assert '"success":"false"' not in run_query(page, read)[1]

    assert sim.command("unplug") == "ok"
    failed = ["ok", "[" + ",".join(
        f'{{"key":"v{i}","address":{256 + i},"success":"false"}}' for i in range(6)) + "]"]
    # Twelve failed reads: more than the ten that mark the line as lost.
    assert run_query(page, read) == failed
    assert run_query(page, read) == failed
    assert wait_for_answer(page, "watcher", "the lost line was not reported") == \
        ["fail", 0, "Connection interrupted"]
    assert run_query(page, "GetDevicesJSON") == ["ok", "[]"]
    assert run_query(page, 'DeviceStartMotor:{"device_address": 1, "startAddress": "512"}') == \
        ["fail", 1, "Unable to start motor"]
    assert answer(page, "replaced") is None
