// A shared object that loads but has no splash entry: a splash module of the wrong kind.

extern "C" int zelvaro_not_the_entry()
{
    return 0;
}
