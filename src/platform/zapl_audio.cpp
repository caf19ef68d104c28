// The audio front end: one current driver out of the table, reached through
// an int handle, and the sound calls passed to its slots.
#include "platform/zapl_audio_local.h"

std::recursive_mutex zapl_audio_mutex;

namespace {

struct AudioFront {
  const ZaplAudioDriver *driver;  // NULL while audio is closed
  void *state;                    // the driver's record
  int handle;                     // what the game holds; 0 = none
  int serial;                     // so a stale handle never matches
};
AudioFront g_front;

int make_current(const ZaplAudioDriver *driver, void *state)
{
  g_front.driver = driver;
  g_front.state = state;
  g_front.serial = g_front.serial >= 0x7fffffff ? 1 : g_front.serial + 1;
  g_front.handle = g_front.serial;
  return g_front.handle;
}

const ZaplAudioDriver *driver_of(int audio)
{
  return audio && audio == g_front.handle ? g_front.driver : nullptr;
}

// The slots that can take this sound: a dsnd sound goes to the dsnd slots
// and a mixer voice to the mixer's, so a sound left from a closed driver of
// the other kind fails harmlessly instead of being read as the wrong record.
const ZaplAudioDriver *slots_for(ZaplSound *sound)
{
  if (!g_front.driver || !sound)
    return nullptr;
  if (zapl_dsnd_is_sound(sound))
    return &zapl_audio_dsnd_driver;
  return g_front.driver == &zapl_audio_dsnd_driver ? &zapl_audio_readback_driver
                                                   : g_front.driver;
}

} // namespace

int zapl_audio_open(ZaplDisplay *display)
{
  if (g_front.driver)
    return 0;
  if (zapl_option_bool("dsnd", 1)) {
    void *state = zapl_audio_dsnd_driver.open(display);
    if (state)
      return make_current(&zapl_audio_dsnd_driver, state);
  }
  if (zapl_option_bool("waveout", 1)) {
    void *state = zapl_audio_device_driver.open(display);
    if (state)
      return make_current(&zapl_audio_device_driver, state);
  }
  return 0;
}

int zapl_audio_open_readback(ZaplDisplay *display, int rate, int frames)
{
  // Opening over a current driver would lose it with its thread running.
  if (g_front.driver)
    return 0;
  void *state = zapl_audio_readback_driver.open_readback(display, rate, frames);
  return state ? make_current(&zapl_audio_readback_driver, state) : 0;
}

void zapl_audio_close(int audio)
{
  const ZaplAudioDriver *d = driver_of(audio);
  if (!d) {
    zapl_log("Can't close audio, not open\n");
    return;
  }
  d->close(g_front.state);
  g_front.driver = nullptr;
  g_front.state = nullptr;
  g_front.handle = 0;
}

int zapl_audio_update(int audio)
{
  const ZaplAudioDriver *d = driver_of(audio);
  return d ? d->update(g_front.state) : 0;
}

const uint8_t *zapl_audio_render(int audio)
{
  const ZaplAudioDriver *d = driver_of(audio);
  return d ? d->render(g_front.state) : nullptr;
}

ZaplSound *zapl_sound_new(int audio, int length, const uint8_t *data, int rate)
{
  const ZaplAudioDriver *d = driver_of(audio);
  return d ? d->sound_new(g_front.state, length, data, rate) : nullptr;
}

ZaplSound *zapl_sound_clone(ZaplSound *sound)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->sound_clone(sound) : nullptr;
}

void zapl_sound_free(ZaplSound *sound)
{
  if (!sound)
    return;
  // With audio closed every sound is detached from its driver and is freed
  // directly, so a late free neither leaks nor touches a closed driver.
  if (const ZaplAudioDriver *d = slots_for(sound))
    d->sound_free(sound);
  else if (zapl_dsnd_is_sound(sound))
    zapl_audio_dsnd_driver.sound_free(sound);
  else
    zapl_mixer_sound_free(sound);
}

int zapl_sound_play(ZaplSound *sound)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->play(sound) : 0;
}

int zapl_sound_stop(ZaplSound *sound)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->stop(sound) : 0;
}

int zapl_sound_set_rate(ZaplSound *sound, int rate)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->set_rate(sound, rate) : 0;
}

int zapl_sound_set_volume(ZaplSound *sound, int volume)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->set_volume(sound, volume) : 0;
}

int zapl_sound_set_pan(ZaplSound *sound, int pan)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->set_pan(sound, pan) : 0;
}

int zapl_sound_set_loop(ZaplSound *sound, int flag)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->set_loop(sound, flag) : 0;
}

int zapl_sound_get_position(ZaplSound *sound)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->get_position(sound) : 0;
}

int zapl_sound_write(ZaplSound *sound, int length, const uint8_t *data, int offset)
{
  const ZaplAudioDriver *d = slots_for(sound);
  return d ? d->write(sound, length, data, offset) : 0;
}
