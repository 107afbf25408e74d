#pragma once
// TVintaSoftTwain: the scanning device of the scanning window, over SANE.
//
// The window's use, in its order:
//
//   if (Twain1.StartDevice() == 1)                 // libsane started, devices listed
//     for (int i = 0; i < Twain1.sourcesCount(); ++i) ComboBox5.Items().Add(Twain1.GetSourceProductName(i));
//   Twain1.sourceIndex = chosen;
//   Twain1.OpenDataSource();
//   Twain1.Acquire();                              // OnPostScan runs before this returns
//   ... in OnPostScan(sender, flag): flag 0 → GetCurrentImageAsHBitmap(), else errorCode()
//
// An acquisition scans every frame of one image (a three-pass device sends red, green and
// blue apart; a hand-scanner does not know its length beforehand) and gives a 24-bit bitmap:
// grey samples go to all three colours, 16-bit samples keep their high byte, 1-bit grey is
// black for 1. Pixels a device leaves unused at the end of each line are dropped. A
// device offering colour scans in colour unless scanMode asks for grey.
//
// No member throws on a device failure: the SANE status becomes errorCode() and its text
// errorString(); a cancelled scan leaves errorCode() 0. There is no source dialog.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/scanner/Sane.h"

class TBitmap;

// flag: 0 when an image was acquired, 1 when not (errorCode() tells why).
using TPostScanEvent = std::function<void(TObject* sender, int flag)>;

enum TScanMode { smColor, smGray };

class TVintaSoftTwain : public TComponent {
public:
  TVintaSoftTwain(TComponent& owner, std::u16string_view name);
  ~TVintaSoftTwain() override;
  TVintaSoftTwain(const TVintaSoftTwain&) = delete;
  TVintaSoftTwain& operator=(const TVintaSoftTwain&) = delete;

  // Puts another SANE access in place of libsane (a scripted device); any open device and
  // the previous access are let go.
  void SetSane(std::unique_ptr<TSane> sane);

  // Starts SANE (once) and lists the devices again: 1 when SANE runs, 0 when it cannot start
  // (errorCode() tells why).
  int StartDevice();
  int sourcesCount() const { return static_cast<int>(devices_.size()); }
  // "<vendor> <model> [<device name>]" of a listed device; empty outside the list.
  std::u16string GetSourceProductName(int index) const;

  // The listed device the next OpenDataSource opens.
  int sourceIndex = 0;
  // What the window sets for a device's own dialog and the transfer; this layer has neither a
  // source dialog nor more than one transfer, so both are kept without effect.
  int showUI = 0;
  int transferMode = 0;
  // Non-zero: the device is closed after each acquisition.
  int disableAfterAcquire = 0;
  // The scan mode asked of a device that offers it.
  TScanMode scanMode = smColor;

  // Opens the device sourceIndex names (closing any other first); false with errorCode() set
  // when it cannot be opened.
  bool OpenDataSource();
  void CloseDataSource();
  // Scans one image from the open device (opening the selected one first when none is open)
  // and calls OnPostScan before it returns.
  void Acquire();
  // A copy of the last acquired image, owned by the caller; null when the last acquisition
  // gave none.
  std::unique_ptr<TBitmap> GetCurrentImageAsHBitmap() const;

  int errorCode() const { return errorCode_; }
  const std::u16string& errorString() const { return errorString_; }

  TPostScanEvent OnPostScan;

  std::u16string ClassName() const override { return u"TVintaSoftTwain"; }

private:
  void SetError(SANE_Status status);
  // Scans every frame into image_; the status of the first failure, or SANE_STATUS_GOOD.
  SANE_Status Scan();

  std::unique_ptr<TSane> sane_;          // declared before device_: outlives it
  std::unique_ptr<TSaneDevice> device_;  // the open device, or null
  bool started_ = false;
  std::vector<TSaneDeviceInfo> devices_;
  std::unique_ptr<TBitmap> image_;
  int errorCode_ = 0;
  std::u16string errorString_;
};
