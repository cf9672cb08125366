// Loads like the sound module but is none: the program must say so, not crash.
extern "C" int lirovane_not_a_sound_module() {
    return 0;
}
