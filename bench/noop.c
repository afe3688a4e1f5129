/* Does nothing: the time a static program takes to start and end. */
int main(void) { return 0; }
