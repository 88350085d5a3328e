// Placeholder application entry: the smallest main that lets the image link and boot. It parks the
// core after start-up; the application unit replaces it.
int main() {
  for (;;) {
  }
}
