#include <stdio.h>

int main(int, char **)
{
    printf("Varnolt Engine v0.%d\n", 224);
    return 0;
}
