// The log the recording fakes write and the tests read.
#include "sink_record.h"

PeerSinkLog& peer_sink_log() {
    static PeerSinkLog log;
    return log;
}
void peer_sink_reset() { peer_sink_log() = PeerSinkLog{}; }
