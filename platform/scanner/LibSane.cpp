#include "platform/scanner/LibSane.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The ids of this process's threads, as /proc lists them.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/task", error), end; !error && entry != end;
       entry.increment(error))
    ids.insert(entry->path().filename().string());
  return ids;
}

bool ThreadRuns(const std::string& id) {
  std::error_code error;
  return std::filesystem::exists("/proc/self/task/" + id, error);
}

// How many TLibSane objects have started libsane and not yet been destroyed.
int startedUsers = 0;

class TLibSaneDevice final : public TSaneDevice {
public:
  explicit TLibSaneDevice(SANE_Handle handle) : handle_(handle) {}
  ~TLibSaneDevice() override { sane_close(handle_); }
  TLibSaneDevice(const TLibSaneDevice&) = delete;
  TLibSaneDevice& operator=(const TLibSaneDevice&) = delete;

  std::vector<std::string> ScanModes() override {
    std::vector<std::string> modes;
    const SANE_Option_Descriptor* option = ScanModeOption(nullptr);
    if (option && option->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (const SANE_String_Const* value = option->constraint.string_list; *value; ++value)
        modes.emplace_back(*value);
    return modes;
  }

  SANE_Status SetScanMode(const std::string& mode) override {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* option = ScanModeOption(&index);
    if (!option) return SANE_STATUS_UNSUPPORTED;
    // The value buffer is the option's full size, the string with its terminating zero.
    if (option->size <= 0 || mode.size() >= static_cast<std::size_t>(option->size))
      return SANE_STATUS_INVAL;
    std::vector<char> value(static_cast<std::size_t>(option->size), '\0');
    std::memcpy(value.data(), mode.data(), mode.size());
    return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
  }

  SANE_Status Start() override {
    const std::set<std::string> before = ThreadIds();
    const SANE_Status status = sane_start(handle_);
    readers_.clear();
    if (status == SANE_STATUS_GOOD)
      for (const std::string& id : ThreadIds())
        if (!before.contains(id)) readers_.push_back(id);
    return status;
  }
  SANE_Status GetParameters(SANE_Parameters& parameters) override {
    return sane_get_parameters(handle_, &parameters);
  }
  SANE_Status Read(std::span<SANE_Byte> buffer, SANE_Int& length) override {
    length = 0;
    const auto size = static_cast<SANE_Int>(std::min<std::size_t>(buffer.size(), 1u << 30));
    return sane_read(handle_, buffer.data(), size, &length);
  }
  // Backends that read the device in a thread of their own stop it with an asynchronous
  // cancel. A thread stopped inside malloc or free leaves the allocator's lock held for good,
  // and whatever allocation next needs that lock (a later scan's, the process's exit) waits
  // forever. A scan that ends early (a jammed feeder answers the first read) meets the reader
  // while it is still allocating its buffer; so the reader gets a moment to end by itself, and
  // only one still busy after it (a device that does not answer) is cancelled at once.
  void Cancel() override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
      std::erase_if(readers_, [](const std::string& id) { return !ThreadRuns(id); });
      if (readers_.empty() || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    readers_.clear();
    sane_cancel(handle_);
  }

private:
  // The active, settable string option named "mode", with its number in `index`.
  const SANE_Option_Descriptor* ScanModeOption(SANE_Int* index) {
    SANE_Int count = 0;
    if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
      return nullptr;
    for (SANE_Int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, i);
      if (!option || !option->name || std::strcmp(option->name, SANE_NAME_SCAN_MODE) != 0) continue;
      if (option->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(option->cap) ||
          !SANE_OPTION_IS_SETTABLE(option->cap))
        return nullptr;
      if (index) *index = i;
      return option;
    }
    return nullptr;
  }

  SANE_Handle handle_;
  std::vector<std::string> readers_;  // threads that the last sane_start began
};

class TLibSane final : public TSane {
public:
  TLibSane() = default;
  ~TLibSane() override {
    if (started_ && --startedUsers == 0) sane_exit();
  }
  TLibSane(const TLibSane&) = delete;
  TLibSane& operator=(const TLibSane&) = delete;

  SANE_Status Init() override {
    if (started_) return SANE_STATUS_GOOD;
    if (startedUsers == 0) {
      SANE_Int version = 0;
      const SANE_Status status = sane_init(&version, nullptr);
      if (status != SANE_STATUS_GOOD) return status;
    }
    ++startedUsers;
    started_ = true;
    return SANE_STATUS_GOOD;
  }

  SANE_Status GetDevices(std::vector<TSaneDeviceInfo>& devices) override {
    devices.clear();
    if (!started_) return SANE_STATUS_INVAL;
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) return status;
    for (; list && *list; ++list) {
      const SANE_Device& device = **list;
      devices.push_back({Text(device.name), Text(device.vendor), Text(device.model)});
    }
    return SANE_STATUS_GOOD;
  }

  SANE_Status Open(const std::string& name, std::unique_ptr<TSaneDevice>& device) override {
    device.reset();
    if (!started_) return SANE_STATUS_INVAL;
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD) return status;
    device = std::make_unique<TLibSaneDevice>(handle);
    return SANE_STATUS_GOOD;
  }

private:
  static std::string Text(SANE_String_Const text) { return text ? text : ""; }
  bool started_ = false;
};

}  // namespace

std::unique_ptr<TSane> MakeLibSane() { return std::make_unique<TLibSane>(); }
