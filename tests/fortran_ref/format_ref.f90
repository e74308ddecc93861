! Reference table of Fortran formatted output: reads cases of (kind, format, values) and
! writes, for each case, a marker line "@@ n" followed by the records the format produces.
! kind: i1 i2 i4 i8 r4 r8 l s none; values are separated by ';'; format "*" is list-directed.
! A write that the run-time refuses (an item of the wrong type for its edit descriptor) is
! tried first on an internal file, and its case gets the line "!! " and the first line of
! the run-time's message instead of records.
program format_ref
  implicit none
  character(len=1024) :: line, rest, fmt, vals
  character(len=256) :: items(40)
  character(len=8) :: kind
  integer :: ios, icase, nv, i, p, iin, iout
  integer(1) :: v1(40)
  integer(2) :: v2(40)
  integer(4) :: v4(40)
  integer(8) :: v8(40)
  real(4) :: f4(40)
  real(8) :: f8(40)
  logical :: lv(40)
  character(len=1024) :: infile, outfile
  character(len=1024) :: recs(100)
  character(len=512) :: msg

  call get_command_argument(1, infile)
  call get_command_argument(2, outfile)
  open(newunit=iin, file=trim(infile), status='old', action='read')
  open(newunit=iout, file=trim(outfile), status='replace', action='write')
  icase = 0
  do
    read(iin, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (len_trim(line) == 0 .or. line(1:1) == '#') cycle
    icase = icase + 1
    p = index(line, char(9))
    kind = line(1:p-1)
    rest = line(p+1:)
    p = index(rest, char(9))
    if (p > 0) then
      fmt = rest(1:p-1)
      vals = rest(p+1:)
    else
      fmt = rest
      vals = ''
    endif
    nv = 0
    do while (len_trim(vals) > 0 .and. nv < 40)
      nv = nv + 1
      p = index(vals, ';')
      if (p > 0) then
        items(nv) = vals(1:p-1)
        vals = vals(p+1:)
      else
        items(nv) = vals
        vals = ''
      endif
    enddo
    write(iout, '(a,i0)') '@@ ', icase
    select case(trim(kind))
    case('i1')
      do i = 1, nv
        read(items(i), *) v1(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) v1(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) v1(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) v1(1:nv)
        endif
      endif
    case('i2')
      do i = 1, nv
        read(items(i), *) v2(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) v2(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) v2(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) v2(1:nv)
        endif
      endif
    case('i4')
      do i = 1, nv
        read(items(i), *) v4(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) v4(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) v4(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) v4(1:nv)
        endif
      endif
    case('i8')
      do i = 1, nv
        read(items(i), *) v8(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) v8(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) v8(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) v8(1:nv)
        endif
      endif
    case('r4')
      do i = 1, nv
        read(items(i), *) f4(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) f4(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) f4(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) f4(1:nv)
        endif
      endif
    case('r8')
      do i = 1, nv
        read(items(i), *) f8(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) f8(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) f8(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) f8(1:nv)
        endif
      endif
    case('l')
      do i = 1, nv
        read(items(i), *) lv(i)
      enddo
      if (trim(fmt) == '*') then
        write(iout, *) lv(1:nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) lv(1:nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) lv(1:nv)
        endif
      endif
    case('s')
      if (trim(fmt) == '*') then
        write(iout, *) (trim(items(i)), i = 1, nv)
      else
        write(recs, trim(fmt), iostat=ios, iomsg=msg) (trim(items(i)), i = 1, nv)
        if (ios /= 0) then
          call refused(iout, msg)
        else
          write(iout, trim(fmt)) (trim(items(i)), i = 1, nv)
        endif
      endif
    case('none')
      write(iout, trim(fmt))
    end select
  enddo
  close(iout)

contains

  subroutine refused(iu, text)
    integer, intent(in) :: iu
    character(len=*), intent(in) :: text
    integer :: nl
    nl = index(text, char(10))
    if (nl == 0) nl = len_trim(text) + 1
    write(iu, '(a,a)') '!! ', text(1:nl-1)
  end subroutine refused

end program format_ref
