// The readback driver: the mixer without a device. The game pulls one
// stereo block per tick and writes it to its audio capture file.
#include "platform/zapl_audio_local.h"

namespace {

void *readback_open(ZaplDisplay *) { return nullptr; }

void *readback_open_readback(ZaplDisplay *, int rate, int frames)
{
  zapl_log("Opening readback audio...\n");
  ZaplMixer *m = zapl_mixer_create(rate, frames, 1, zapl_option_int("sound-channels", 16));
  if (!m) {
    zapl_log("Malloc failed\n");
    return nullptr;
  }
  zapl_log("Audio opened!\n");
  return m;
}

void readback_close(void *state) { zapl_mixer_destroy((ZaplMixer *)state); }

int readback_update(void *) { return 1; }

const uint8_t *readback_render(void *state)
{
  ZaplMixer *m = (ZaplMixer *)state;
  zapl_mixer_render(m);
  return m->output;
}

ZaplSound *readback_sound_new(void *state, int length, const uint8_t *data, int rate)
{
  return zapl_mixer_sound_new((ZaplMixer *)state, length, data, rate);
}

} // namespace

// One thread only: the sound slots are the mixer itself, unlocked.
const ZaplAudioDriver zapl_audio_readback_driver = {
    readback_open,          readback_open_readback,  readback_close,
    readback_update,        readback_render,         readback_sound_new,
    zapl_mixer_sound_clone, zapl_mixer_sound_free,   zapl_mixer_play,
    zapl_mixer_stop,        zapl_mixer_set_rate,     zapl_mixer_set_volume,
    zapl_mixer_set_pan,     zapl_mixer_set_loop,     zapl_mixer_get_position,
    zapl_mixer_write,
};
