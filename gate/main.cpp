// Placeholder until the gate's start-up is wired.
int main() { return 0; }
