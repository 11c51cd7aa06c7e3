#include "platform/port_watch.h"

#include <gudev/gudev.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/serial_ports.h"

namespace platform {

namespace {

constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

std::string Text(const char* text) { return text ? text : ""; }

// udev's name from its hardware database, else the one the device reports
// (with '_' for spaces).
std::string Property(GUdevDevice* device, const char* from_database, const char* reported) {
  std::string text = Text(g_udev_device_get_property(device, from_database));
  if (!text.empty()) return text;
  text = Text(g_udev_device_get_property(device, reported));
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string FirstByIdLink(const char* const* links) {
  for (; links && *links; ++links) {
    if (std::string_view(*links).starts_with(kByIdFolder)) return *links;
  }
  return "";
}

// The device's by-id link: from its links, or from the DEVLINKS property
// when the device was read from sysfs without udev's database.
std::string ByIdLink(GUdevDevice* device) {
  std::string link = FirstByIdLink(g_udev_device_get_device_file_symlinks(device));
  if (!link.empty()) return link;
  const char* property = g_udev_device_get_property(device, "DEVLINKS");
  if (!property) return "";
  gchar** links = g_strsplit(property, " ", -1);
  link = FirstByIdLink(links);
  g_strfreev(links);
  return link;
}

// A tty backed by hardware: virtual terminals and pseudo-terminals have no
// parent device, and the unused legacy UART slots hang off the serial8250
// platform device.
bool IsSerialHardware(GUdevDevice* device) {
  GUdevDevice* parent = g_udev_device_get_parent(device);
  if (!parent) return false;
  const bool phantom_uart = g_strcmp0(g_udev_device_get_name(parent), "serial8250") == 0;
  g_object_unref(parent);
  return !phantom_uart && g_udev_device_get_device_file(device) != nullptr;
}

SerialPortInfo Describe(GUdevDevice* device) {
  SerialPortInfo info;
  info.name = Text(g_udev_device_get_name(device));
  info.path = Text(g_udev_device_get_device_file(device));
  info.link = ByIdLink(device);
  info.maker = Property(device, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
  info.product = Property(device, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
  return info;
}

}  // namespace

PortWatch::PortWatch(Observer observer) : observer_(std::move(observer)) {
  const char* const subsystems[] = {"tty", nullptr};
  client_ = g_udev_client_new(subsystems);
  g_signal_connect(client_, "uevent", G_CALLBACK(&PortWatch::OnUevent), this);
  known_ = Ports();
}

PortWatch::~PortWatch() {
  g_signal_handlers_disconnect_by_data(client_, this);
  g_object_unref(client_);
}

std::vector<SerialPortInfo> PortWatch::Ports() const {
  std::vector<SerialPortInfo> ports;
  GList* devices = g_udev_client_query_by_subsystem(client_, "tty");
  for (GList* item = devices; item; item = item->next) {
    auto* device = G_UDEV_DEVICE(item->data);
    if (IsSerialHardware(device)) ports.push_back(Describe(device));
    g_object_unref(device);
  }
  g_list_free(devices);
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return NaturalLess(a.name, b.name);
  });
  return ports;
}

void PortWatch::OnUevent(GUdevClient*, const char* action, GUdevDevice* device, void* data) {
  auto* self = static_cast<PortWatch*>(data);
  const std::string name = Text(g_udev_device_get_name(device));
  auto known = std::find_if(self->known_.begin(), self->known_.end(),
                            [&](const SerialPortInfo& port) { return port.name == name; });
  if (g_strcmp0(action, "remove") == 0) {
    if (known == self->known_.end()) return;
    const SerialPortInfo gone = *known;
    self->known_.erase(known);
    self->observer_({PortChange::kRemoved, gone});
    return;
  }
  // "add", and "change" for a port whose links udev made only now.
  if (g_strcmp0(action, "add") != 0 && g_strcmp0(action, "change") != 0) return;
  if (!IsSerialHardware(device)) return;
  SerialPortInfo info = Describe(device);
  if (known != self->known_.end()) {
    if (*known == info) return;
    *known = info;
  } else {
    self->known_.push_back(info);
  }
  self->observer_({PortChange::kAdded, info});
}

}  // namespace platform
