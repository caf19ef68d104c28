// Every race-server datagram the client parses: the packet, its state
// records, and the reliable messages' payloads (laps, erosion, text
// commands, rider info) and the reliable message acted on. The bytes are copied to a buffer of their exact
// size so a read past the datagram is caught.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "race/net.h"
#include "race/race.h"
#include "terrain/terrain.h"

QV_FUZZ_TARGET(packets) {
  std::vector<uint8_t> d(data, data + size);
  const int n = (int)size;
  NetServerPacket p;
  if (net_parse_server_packet(d.data(), n, &p)) {
    NetStateRecord r;
    for (int i = 0; i <= p.states_fit; i++) net_state_record(&p, i, &r);
    if (p.data && p.data_length > 0) {
      std::vector<uint8_t> payload(p.data, p.data + p.data_length);
      NetLapsMessage laps;
      if (net_parse_laps(payload.data(), p.data_length, &laps)) {
        uint32_t slot;
        int32_t gate, tick;
        for (int i = 0; i <= laps.fit; i++) net_laps_entry(&laps, i, &slot, &gate, &tick);
      }
      uint32_t race;
      const uint8_t *erode;
      int erode_length;
      net_parse_erosion(payload.data(), p.data_length, &race, &erode, &erode_length);
    }
  }
  // A reliable packet's message as the client acts on it (no race: riders
  // and the erode queue are empty).
  net_handle_reliable(d.data(), n);
  erode_queue_reset();
  NetCommand command;
  net_parse_command(d.data(), n, &command);
  RiderInfo info;
  std::memset(&info, 0, sizeof info);
  net_rider_info_parse(&info, (const char *)d.data(), n);
  return 0;
}
