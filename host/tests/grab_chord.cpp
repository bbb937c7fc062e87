// Holds Control+Alt+A on the X display (all lock variants) until killed, so
// tests can start the host while another client owns the chord.
#include <xcb/xcb.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  // Find the key code that carries the keysym "a" (0x61).
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  if (!map) return 1;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  xcb_keycode_t key = 0;
  for (int k = 0; k <= setup->max_keycode - setup->min_keycode && !key; ++k)
    for (int i = 0; i < map->keysyms_per_keycode; ++i)
      if (syms[k * map->keysyms_per_keycode + i] == 0x61) key = static_cast<xcb_keycode_t>(setup->min_keycode + k);
  if (!key) return 1;
  for (int extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
    if (xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, static_cast<uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | extra),
                                    key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
      std::fprintf(stderr, "grab failed: %d\n", e->error_code);
      return 1;
    }
  }
  std::puts("grabbed");
  std::fflush(stdout);
  for (;;) pause();
}
