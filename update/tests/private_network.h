#pragma once
// Test support: moves this process into its own user and network namespace with the loopback
// interface up, so tests can serve and reach port 80 without touching the machine's network.
namespace upd {

// Call while the process has one thread. False when the machine does not allow namespaces.
bool EnterPrivateNetwork();

}  // namespace upd
