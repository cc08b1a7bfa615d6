// A shared object that exports no plug-in entry point, as a library that
// plug-ins load does.
int not_a_plugin_answer(void) { return 42; }
