// The entry of each platform sub-floor's link check (platform/CMakeLists.txt): it only has to
// link.
int main() { return 0; }
