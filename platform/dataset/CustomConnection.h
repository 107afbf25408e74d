#pragma once
// TCustomConnection: a component that connects to a database for its client data sets.
// Setting Connected runs BeforeConnect, DoConnect, tells the clients, then AfterConnect
// (and the reverse for disconnecting). A connection stored as connected connects in
// Loaded; a failure there is shown by the application's error handler in design mode and
// passed on at run time.
#include <functional>
#include <vector>

#include "platform/rtl/Component.h"

class TDataSet;

using TConnectChangeEvent = std::function<void(TObject* sender, bool connecting)>;

class TCustomConnection : public TComponent {
public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Clients are told of connecting and disconnecting (data sets through their data
  // event); registered data sets are listed in DataSets.
  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = {});
  virtual void UnRegisterClient(TObject* client);
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TDataSet* DataSets(int index) const { return dataSets_.at(static_cast<size_t>(index)); }
  // Closes every registered data set, the last registered first.
  void CloseDataSets();

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  std::u16string ClassName() const override { return u"TCustomConnection"; }

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void Loaded() override;
  void SendConnectEvent(bool connecting);

private:
  struct Client {
    TObject* object;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  std::vector<TDataSet*> dataSets_;
  bool streamedConnected_ = false;
};
