/*
 * Switches a connection on and off and keeps the clients and data sets informed. All changes go
 * through SetConnected, which does nothing when the state already matches; Loaded calls it for a
 * connect request held back during reading.
 */
#include "platform/dataset/CustomConnection.h"

#include <algorithm>

#include "platform/dataset/DataSet.h"
#include "platform/rtl/ApplicationException.h"

void TCustomConnection::SetConnected(bool value) {
  if (Has(csReading) && value) {
    streamedConnected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients hear of the disconnect before DoDisconnect, while the connection still exists; on
    // connecting they hear after DoConnect.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!streamedConnected_) return;
  streamedConnected_ = false;
  try {
    SetConnected(true);
  } catch (const std::exception& e) {
    if (!Has(csDesigning)) throw;
    HandleApplicationException(e);
  }
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  if (auto* ds = dynamic_cast<TDataSet*>(client)) dataSets_.push_back(ds);
  clients_.push_back({client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  const auto it = std::find_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.object == client; });
  if (it != clients_.end()) clients_.erase(it);
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), client), dataSets_.end());
}

void TCustomConnection::CloseDataSets() {
  // Closing may unregister the data set: take them from the end one by one.
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    // Closing one data set may unregister several: if closing index 2 of three leaves one, index 1
    // is skipped and index 0 still gets closed.
    if (i >= DataSetCount()) continue;
    DataSets(i)->Close();
  }
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // The copy keeps the loop valid when a handler registers or unregisters clients; one added
  // meanwhile is first told at the next change.
  const std::vector<Client> clients = clients_;
  for (const Client& c : clients) {
    if (c.event) c.event(this, connecting);
    if (auto* ds = dynamic_cast<TDataSet*>(c.object)) ds->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}
