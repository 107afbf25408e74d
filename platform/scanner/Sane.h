#pragma once
// The SANE calls the scanning device layer makes, behind an interface: LibSane.h reaches
// libsane with them, and a test may put a scripted device in its place.
//
// The calls keep SANE's own types and statuses: SANE_Status values are what the layer reports
// as its error codes, SANE_Parameters describe each frame as sane_get_parameters does.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

// One device as the device list names it.
struct TSaneDeviceInfo {
  std::string name;  // what Open takes, e.g. "test:0"
  std::string vendor;
  std::string model;
};

// An open device; destroying it closes the device.
class TSaneDevice {
public:
  virtual ~TSaneDevice() = default;
  // The values the device's scan-mode option offers ("Color", "Gray", ...); empty when the
  // device has no settable scan-mode option.
  virtual std::vector<std::string> ScanModes() = 0;
  virtual SANE_Status SetScanMode(const std::string& mode) = 0;
  // Starts the next frame of a scan.
  virtual SANE_Status Start() = 0;
  // The parameters of the started frame.
  virtual SANE_Status GetParameters(SANE_Parameters& parameters) = 0;
  // Reads at most buffer.size() bytes of the frame into buffer; `length` is the number read.
  // SANE_STATUS_EOF ends the frame.
  virtual SANE_Status Read(std::span<SANE_Byte> buffer, SANE_Int& length) = 0;
  // Ends the scan (also after its last frame, as SANE asks).
  virtual void Cancel() = 0;
};

// The library: started once, then listing and opening devices. Destroying it ends the
// library's use (after every device it opened was closed).
class TSane {
public:
  virtual ~TSane() = default;
  virtual SANE_Status Init() = 0;
  virtual SANE_Status GetDevices(std::vector<TSaneDeviceInfo>& devices) = 0;
  virtual SANE_Status Open(const std::string& name, std::unique_ptr<TSaneDevice>& device) = 0;
};
