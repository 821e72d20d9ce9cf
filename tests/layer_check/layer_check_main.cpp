// Links one layer whole; it has nothing to run.
int main() {
    return 0;
}
